// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/geometry/QvMatrix.h"
#include "core/geometry/QvSparseSolver.h"

namespace {

using Triplets = std::vector<Eigen::Triplet<double>>;
using Dense = std::vector<std::vector<double>>;

// The column count comes from the first row, so every row must be at least as long as row 0. An
// empty list gives a 0 x 0 matrix.
QvMatrix MakeMatrix(const Dense& rows)
{
    QvMatrix m(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
    for (int i = 0; i < m.Rows(); ++i)
        for (int j = 0; j < m.Cols(); ++j)
            m[i][j] = rows[i][j];
    return m;
}

// The tests fill an output matrix with 7.5 before a call that must fail, so that even a partial
// write shows up in AllEqual afterwards.
QvMatrix Filled(int rows, int cols, double value)
{
    QvMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m[i][j] = value;
    return m;
}

// Compares exactly, because an untouched element keeps its value to the last bit. A NaN element
// gives false. A matrix without elements gives true, so for the 3 x 0 output of "X too narrow"
// only the return value and the row count prove anything.
bool AllEqual(const QvMatrix& m, double value)
{
    for (int i = 0; i < m.Rows(); ++i)
        for (int j = 0; j < m.Cols(); ++j)
            if (m[i][j] != value)
                return false;
    return true;
}

// Random sparse n x n system: about perRow off-diagonal entries per row in [-1, 1] and a
// diagonal in [-3, 3] kept away from 0 (nonsymmetric, indefinite, but well conditioned).
Triplets RandomSparse(int n, int perRow, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> column(0, n - 1);
    Triplets t;
    for (int i = 0; i < n; ++i)
    {
        const double d = value(rng);
        // Moves the draw away from zero: -0.5 becomes -2, 0.5 becomes 2 and 0 becomes 1, so the
        // diagonal starts with a magnitude of at least 1.
        t.emplace_back(i, i, d < 0 ? d * 2.0 - 1.0 : d * 2.0 + 1.0);
        // The factor 0.3 keeps each added term within [-0.3, 0.3], so six of them change a row by
        // at most 1.8 in total.
        for (int k = 0; k < perRow; ++k)
            t.emplace_back(i, column(rng), 0.3 * value(rng)); // repeats and diagonal hits are summed
    }
    return t;
}

TEST(SolveSparseLinearSystem, SmallSystemsEveryKind)
{
    // Each column of b is a right-hand side of its own. The last matrix is [[2, 1], [1, 3]]:
    // column (3, 4) gives (1, 1), and column (5, 10) gives (1, 3), since 2 + 3 = 5 and 1 + 9 = 10.
    struct Case
    {
        const char* name;
        Triplets a;
        Dense b;
        Dense x;
    } cases[] = {
        {"diagonal", {{0, 0, 2}, {1, 1, 4}}, {{2}, {8}}, {{1}, {2}}},
        {"duplicates are summed", {{0, 0, 1}, {0, 0, 1}, {1, 1, 1}}, {{4}, {1}}, {{2}, {1}}},
        {"two columns, one factorisation", {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 3}},
         {{3, 5}, {4, 10}}, {{1, 1}, {1, 3}}},
    };
    for (const Case& c : cases)
    {
        // Kinds 0, 1 and 2 are LU, BiCGSTAB and QR, as the case names of the refusal test label
        // them. The 1e-9 tolerance has to cover the iterative kind as well as the two direct ones.
        for (int kind = 0; kind <= 2; ++kind)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind);
            const QvMatrix b = MakeMatrix(c.b);
            // This form does not size the output itself: x needs at least the rows and columns of
            // b before the call.
            QvMatrix x(b.Rows(), b.Cols());
            ASSERT_TRUE(SolveSparseLinearSystem(c.a, b, x, kind));
            for (int i = 0; i < x.Rows(); ++i)
                for (int j = 0; j < x.Cols(); ++j)
                    EXPECT_NEAR(x[i][j], c.x[i][j], 1e-9);
        }
    }
}

TEST(SolveSparseLinearSystem, RefusalsLeaveTheOutputUntouched)
{
    // In the "zero row" cases row 1 has no triplet, so it demands 0 = 1. In the "equal rows" cases
    // rows 0 and 1 agree on both sides, so solutions exist but are not unique, and the solver must
    // still refuse. The last two cases have a solvable matrix and fail on the shape of X alone.
    struct Case
    {
        const char* name;
        Triplets a;
        int xRows, xCols;
        int kind;
    } cases[] = {
        {"zero row, LU", {{0, 0, 1}, {0, 1, 2}, {2, 2, 1}}, 3, 1, 0},
        {"zero row, QR", {{0, 0, 1}, {0, 1, 2}, {2, 2, 1}}, 3, 1, 2},
        {"zero row, BiCGSTAB", {{0, 0, 1}, {0, 1, 2}, {2, 2, 1}}, 3, 1, 1},
        {"equal rows, LU", {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 1, 2}, {2, 2, 1}}, 3, 1, 0},
        {"equal rows, QR", {{0, 0, 1}, {0, 1, 2}, {1, 0, 1}, {1, 1, 2}, {2, 2, 1}}, 3, 1, 2},
        {"triplet beyond n", {{0, 0, 1}, {1, 1, 1}, {2, 3, 1}}, 3, 1, 0},
        {"negative index", {{0, 0, 1}, {1, 1, 1}, {-1, 2, 1}}, 3, 1, 0},
        {"unknown kind 3", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 3, 1, 3},
        {"unknown kind -1", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 3, 1, -1},
        {"X too short", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 2, 1, 0},
        {"X too narrow", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 3, 0, 0},
    };
    // The triplets carry no size, so the three rows of b set n = 3. That puts column 3 of "triplet
    // beyond n" just outside.
    const QvMatrix b = MakeMatrix({{1}, {1}, {1}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QvMatrix x = Filled(c.xRows, c.xCols, 7.5);
        // Besides the return value, the shape and contents of x are checked, so a solver that
        // fails halfway may not leave partial results behind.
        EXPECT_FALSE(SolveSparseLinearSystem(c.a, b, x, c.kind));
        EXPECT_EQ(x.Rows(), c.xRows);
        EXPECT_TRUE(AllEqual(x, 7.5));
    }
}

TEST(SolveSparseLinearSystem, EigenFormResizesOnlyOnSuccess)
{
    const Triplets a = {{0, 0, 2}, {1, 1, 4}};
    Eigen::MatrixXd b(2, 2);
    // The comma initialiser fills row by row, so the columns are (2, 8) and (4, 4). Divided by the
    // diagonal (2, 4) they give (1, 2) and (2, 1).
    b << 2, 4, 8, 4;
    // The 5 x 1 start fits neither dimension of the 2 x 2 result, so success has to resize it. The
    // size checks are fatal because the element reads after them would otherwise be out of range.
    Eigen::MatrixXd x = Eigen::MatrixXd::Constant(5, 1, 7.5);
    ASSERT_TRUE(SolveSparseLinearSystem(a, b, x, 0));
    ASSERT_EQ(x.rows(), 2);
    ASSERT_EQ(x.cols(), 2);
    EXPECT_NEAR(x(0, 0), 1, 1e-12);
    EXPECT_NEAR(x(1, 0), 2, 1e-12);
    EXPECT_NEAR(x(0, 1), 2, 1e-12);
    EXPECT_NEAR(x(1, 1), 1, 1e-12);

    // With two rows in b, the single triplet leaves row 1 and column 1 empty, which makes the
    // matrix singular.
    const Triplets singular = {{0, 0, 2}};
    Eigen::MatrixXd kept = Eigen::MatrixXd::Constant(5, 1, 7.5);
    EXPECT_FALSE(SolveSparseLinearSystem(singular, b, kept, 0));
    EXPECT_EQ(kept.rows(), 5);
    EXPECT_TRUE((kept.array() == 7.5).all());
}

TEST(SolveSparseLinearSystem, DenseFormKeepsNaNAndChecksShape)
{
    QvMatrix x = Filled(2, 1, 7.5);
    const QvMatrix b = MakeMatrix({{1}, {1}});
    // A NaN that were dropped as "zero" would leave a solvable diagonal system.
    const QvMatrix withNaN = MakeMatrix({{1, std::nan("")}, {0, 1}});
    EXPECT_FALSE(SolveSparseLinearSystem(withNaN, b, x, 0));
    EXPECT_TRUE(AllEqual(x, 7.5));

    // Its two rows match b, so only the third column can cause the refusal.
    const QvMatrix notSquare = MakeMatrix({{1, 0, 0}, {0, 1, 0}});
    EXPECT_FALSE(SolveSparseLinearSystem(notSquare, b, x, 0));
    EXPECT_TRUE(AllEqual(x, 7.5));

    // Row 0 gives x0 = 1 / 2, and row 1 then gives x1 = 1 - 0.5 = 0.5. The same x is used again,
    // so the 7.5 left by the refusals must be overwritten.
    const QvMatrix ok = MakeMatrix({{2, 0}, {1, 1}});
    ASSERT_TRUE(SolveSparseLinearSystem(ok, b, x, 0));
    EXPECT_NEAR(x[0][0], 0.5, 1e-12);
    EXPECT_NEAR(x[1][0], 0.5, 1e-12);
}

// The sparse LU has to agree with the kernel's own dense LU, column by column.
TEST(SolveSparseLinearSystem, SparseLUEqualsDenseLUOn200Unknowns)
{
    const int n = 200;
    const int m = 3;
    const Triplets a = RandomSparse(n, 6, 11);
    // Adding with += sums repeated triplets just as the sparse form does; plain assignment would
    // keep only the last one. It relies on a new QvMatrix starting at zero.
    QvMatrix dense(n, n);
    for (const auto& t : a)
        dense[t.row()][t.col()] += t.value();

    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    QvMatrix b(n, m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            b[i][j] = value(rng);

    // The decomposition works in place, so it gets a copy; the original is still needed for the
    // dense form of the solver below.
    QvMatrix lu = dense;
    std::vector<int> pivots(n);
    ASSERT_TRUE(lu.LUDecompose(pivots));
    QvMatrix expected(n, m);
    for (int j = 0; j < m; ++j)
    {
        // LUBackSubstitute replaces the right-hand side with the solution in the same array, so
        // each column is copied out, solved and copied back.
        std::vector<double> col(n);
        for (int i = 0; i < n; ++i)
            col[i] = b[i][j];
        ASSERT_TRUE(lu.LUBackSubstitute(pivots, col.data()));
        for (int i = 0; i < n; ++i)
            expected[i][j] = col[i];
    }

    QvMatrix fromTriplets(n, m);
    ASSERT_TRUE(SolveSparseLinearSystem(a, b, fromTriplets, 0));
    QvMatrix fromDense(n + 2, m + 1); // larger X: only the n x m block is written
    ASSERT_TRUE(SolveSparseLinearSystem(dense, b, fromDense, 0));
    QvMatrix fromQr(n, m);
    ASSERT_TRUE(SolveSparseLinearSystem(a, b, fromQr, 2));
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < m; ++j)
        {
            // The error is relative for values above 1 and absolute below: an expected 50 allows
            // 50 times the tolerance, while 0.01 is held to the tolerance itself, so results near
            // zero do not inflate the ratio.
            const double scale = std::max(1.0, std::fabs(expected[i][j]));
            worst = std::max(worst, std::fabs(fromTriplets[i][j] - expected[i][j]) / scale);
            // Exact equality is intended: given the same summed entries, the dense and the triplet
            // form must produce the same bits.
            EXPECT_EQ(fromDense[i][j], fromTriplets[i][j]);
            EXPECT_NEAR(fromQr[i][j], expected[i][j], 1e-8 * scale);
        }
        // Column m, and row n after the loop, lie outside the solution block and must keep the
        // zeros they were created with.
        EXPECT_EQ(fromDense[i][m], 0.0);
    }
    EXPECT_LT(worst, 1e-9);
    for (int j = 0; j <= m; ++j)
        EXPECT_EQ(fromDense[n][j], 0.0);
}

TEST(SolveSparseLinearSystem, BiCGSTABMeetsItsTolerance)
{
    // Diagonally dominant, so the iteration converges.
    const int n = 300;
    Triplets a;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> column(0, n - 1);
    for (int i = 0; i < n; ++i)
    {
        // Five added terms of magnitude at most 1 cannot outweigh 8. If h of them hit the
        // diagonal, it is still at least 8 - h against at most 5 - h beside it, which leaves a
        // margin of 3.
        a.emplace_back(i, i, 8.0);
        for (int k = 0; k < 5; ++k)
            a.emplace_back(i, column(rng), value(rng));
    }
    Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, 2);
    // Starts empty, so the solver has to size it to n x 2.
    Eigen::MatrixXd x;
    ASSERT_TRUE(SolveSparseLinearSystem(a, b, x, 1));
    // The residual is recomputed here from the triplets, so the check does not depend on an error
    // figure from the solver. Each column is measured against its own right-hand side, so a poor
    // one cannot hide behind the other.
    Eigen::SparseMatrix<double> s(n, n);
    s.setFromTriplets(a.begin(), a.end());
    for (int j = 0; j < 2; ++j)
        EXPECT_LE((s * x.col(j) - b.col(j)).norm() / b.col(j).norm(), 1e-6);
}

// The cube of the second-difference matrix tridiag(-1, 2, -1): integer entries, symmetric
// positive definite, condition number about 2e12 at 150 unknowns (a one-dimensional
// third-order fairing).
Triplets SecondDifferenceCubed(int n)
{
    Eigen::SparseMatrix<double> t(n, n);
    Triplets d;
    for (int i = 0; i < n; ++i)
    {
        d.emplace_back(i, i, 2.0);
        // The two guards leave out the neighbours beyond the ends; without them row 0 would
        // produce column -1 and the last row column n.
        if (i > 0)
            d.emplace_back(i, i - 1, -1.0);
        if (i + 1 < n)
            d.emplace_back(i, i + 1, -1.0);
    }
    t.setFromTriplets(d.begin(), d.end());
    // Away from the ends a row of the cube reads -1, 6, -15, 20, -15, 6, -1. Such small integers
    // are exact in double, so the matrix carries no rounding error.
    const Eigen::SparseMatrix<double> cube = t * t * t;
    Triplets out;
    // Visits the stored entries column by column. The casts are needed because Eigen's index type
    // is wider than the int indices of the triplets.
    for (int k = 0; k < cube.outerSize(); ++k)
        for (Eigen::SparseMatrix<double>::InnerIterator it(cube, k); it; ++it)
            out.emplace_back(static_cast<int>(it.row()), static_cast<int>(it.col()), it.value());
    return out;
}

TEST(SolveSymmetricSparseSystem, RowScaledSystemGetsItsOwnSolution)
{
    // B = A x exactly (integers), so x is the exact solution. The rows are divided by
    // powers of two and scaled back by rowScale, as a fairing system's rows are. A plain
    // Cholesky solve of so ill-conditioned a matrix misses x by about 2e-5.
    const int n = 150;
    const Triplets cube = SecondDifferenceCubed(n);
    Eigen::MatrixXd x(n, 2);
    for (int i = 0; i < n; ++i)
    {
        // Since 37 mod 11 is 4, the first column runs -5, -1, 3, -4 and so on within [-5, 5].
        // Whole numbers this small keep the product with the cube exact.
        x(i, 0) = static_cast<double>((i * 37) % 11) - 5.0;
        x(i, 1) = static_cast<double>(i % 3);
    }
    Eigen::SparseMatrix<double> a(n, n);
    a.setFromTriplets(cube.begin(), cube.end());
    const Eigen::MatrixXd b = a * x;
    std::vector<double> rowScale(n);
    Triplets divided;
    // Row 3 is divided by 8, so its diagonal 20 becomes 2.5. Dividing by a power of two only
    // changes the exponent and loses nothing. The result is no longer symmetric: entries (2, 3)
    // and (3, 2) become -3.75 and -1.875, and only rowScale brings both back to -15.
    for (const auto& t : cube)
        divided.emplace_back(t.row(), t.col(), std::ldexp(t.value(), -(t.row() % 4)));
    Eigen::MatrixXd dividedB = b;
    for (int i = 0; i < n; ++i)
    {
        // Must use the same i % 4 as the triplets above: the factors 1, 2, 4, 8 undo that
        // division, and b is divided by them too, so x remains the solution.
        rowScale[i] = std::ldexp(1.0, i % 4);
        dividedB.row(i) /= rowScale[i];
    }
    // The matrix and right-hand side are references to locals that outlive the cases. An empty
    // rowScale means that the rows are not scaled.
    struct Case
    {
        const char* name;
        const Triplets& a;
        std::vector<double> rowScale;
        const Eigen::MatrixXd& b;
    };
    const Case cases[] = {{"symmetric", cube, {}, b}, {"row-scaled", divided, rowScale, dividedB}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd solution;
        ASSERT_TRUE(SolveSymmetricSparseSystem(c.a, c.rowScale, c.b, solution));
        ASSERT_EQ(solution.rows(), n);
        ASSERT_EQ(solution.cols(), 2);
        // The limit lies far below the 2e-5 miss of a plain Cholesky solve, so a solver without
        // further correction fails here.
        EXPECT_LT((solution - x).cwiseAbs().maxCoeff(), 1e-8);
    }
}

TEST(SolveSymmetricSparseSystem, RefusalsLeaveTheOutputUntouched)
{
    const Eigen::MatrixXd b = Eigen::MatrixXd::Ones(3, 1);
    struct Case
    {
        const char* name;
        Triplets a;
        std::vector<double> rowScale;
    };
    // The scale (1, 2, 1) turns entry (1, 0) into 2 while (0, 1) stays 1, so symmetry has to be
    // judged after scaling. The block [[1, 2], [2, 1]] has eigenvalues 3 and -1, hence indefinite.
    // "singular" leaves row 2 empty, and "triplet outside" uses index 3 where b allows 0 to 2.
    const Case cases[] = {
        {"not symmetric", {{0, 0, 2}, {0, 1, 1}, {1, 1, 2}, {2, 2, 2}}, {}},
        {"symmetric only unscaled", {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}, {2, 2, 2}}, {1, 2, 1}},
        {"indefinite", {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}, {2, 2, 1}}, {}},
        {"singular", {{0, 0, 1}, {1, 1, 1}}, {}},
        {"no entries", {}, {}},
        {"NaN entry", {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {1, 1, 1}, {2, 2, 1}}, {}},
        {"triplet outside", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}, {}},
        {"scale of the wrong size", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A solution would be 3 x 1, so a resize would show as clearly as a write.
        Eigen::MatrixXd x = Eigen::MatrixXd::Constant(2, 2, 7.5);
        EXPECT_FALSE(SolveSymmetricSparseSystem(c.a, c.rowScale, b, x));
        EXPECT_EQ(x, Eigen::MatrixXd::Constant(2, 2, 7.5));
    }
}

// Row-indexed storage built from a dense matrix: the diagonal first, then the off-diagonal
// non-zeros of each row in column order.
std::unique_ptr<QvBcgSolver> RowIndexed(const Dense& a)
{
    const int n = static_cast<int>(a.size());
    // The off-diagonal entries are counted first because the solver's storage is sized when it is
    // constructed.
    std::size_t offDiagonal = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            offDiagonal += (i != j && a[i][j] != 0.0) ? 1 : 0;
    auto s = std::make_unique<QvBcgSolver>(n, n + 1 + offDiagonal);
    // Off-diagonal entries start at n + 1, after the n diagonal values and one more slot; m_ija[0]
    // to m_ija[n] hold the row starts. For the 4 x 4 matrix of the next test the starts are 5, 6,
    // 8, 8, 10.
    std::uint64_t k = n + 1;
    s->m_ija[0] = k;
    for (int i = 0; i < n; ++i)
    {
        // The diagonal is stored even when it is zero, because its position alone identifies it.
        s->m_sa[i] = a[i][i];
        for (int j = 0; j < n; ++j)
        {
            if (i != j && a[i][j] != 0.0)
            {
                s->m_sa[k] = a[i][j];
                s->m_ija[k] = j;
                ++k;
            }
        }
        // The end of row i is also the start of row i + 1, so a row without off-diagonal entries
        // gets two equal starts, like the 8, 8 above.
        s->m_ija[i + 1] = k;
    }
    return s;
}

TEST(QvBcgSolver, ProductsAndPreconditionerMatchTheDenseMatrix)
{
    // The matrix is not symmetric, so mixing up the two products would show: A x is (1, 3.5, 15,
    // 8) and the transposed product is (0.5, -1, 14, -3). Row 2 has no off-diagonal entry and row
    // 1 has a zero diagonal.
    const Dense a = {{4, 0, -1, 0}, {2, 0, 0, 3}, {0, 0, 5, 0}, {1, -2, 0, 6}};
    const auto s = RowIndexed(a);
    const double x[4] = {1, -2, 3, 0.5};
    double ax[4], atx[4];
    s->Apply(x, ax, 0);
    s->Apply(x, atx, 1);
    for (int i = 0; i < 4; ++i)
    {
        double row = 0.0, col = 0.0;
        for (int j = 0; j < 4; ++j)
        {
            row += a[i][j] * x[j];
            col += a[j][i] * x[j];
        }
        EXPECT_DOUBLE_EQ(ax[i], row);
        EXPECT_DOUBLE_EQ(atx[i], col);
    }
    double px[4];
    // The preconditioner divides by the diagonal: 1 / 4 = 0.25 and 3 / 5 = 0.6.
    s->PreconditionSolve(x, px);
    EXPECT_DOUBLE_EQ(px[0], 0.25);
    EXPECT_DOUBLE_EQ(px[1], -2.0); // zero diagonal: passed through
    EXPECT_DOUBLE_EQ(px[2], 0.6);
    EXPECT_DOUBLE_EQ(px[3], 0.5 / 6.0);
}

TEST(QvBcgSolver, Norms)
{
    // Selectors above 3 give the largest magnitude, here 3; the others, even a negative one, give
    // the Euclidean norm, the root of 1 + 9 + 9 = 19.
    QvBcgSolver s(3, 4);
    const double v[3] = {1, -3, 3};
    EXPECT_EQ(s.Norm(v, 4), 3.0);
    EXPECT_EQ(s.Norm(v, 7), 3.0);
    EXPECT_DOUBLE_EQ(s.Norm(v, 1), std::sqrt(19.0));
    EXPECT_DOUBLE_EQ(s.Norm(v, 3), std::sqrt(19.0));
    EXPECT_DOUBLE_EQ(s.Norm(v, -2), std::sqrt(19.0));
    // With no unknowns both norms must be 0, although v itself holds values.
    QvBcgSolver empty(0, 1);
    EXPECT_EQ(empty.Norm(v, 1), 0.0);
    EXPECT_EQ(empty.Norm(v, 4), 0.0);
}

TEST(QvBcgSolver, DiagonalSystemConvergesInOnePass)
{
    // For a diagonal matrix the preconditioner is the exact inverse, so the first step lands on
    // the solution. Powers of two on the diagonal keep the divisions exact, which is why error can
    // be compared with 0.0.
    const auto s = RowIndexed({{2, 0, 0}, {0, -4, 0}, {0, 0, 0.5}});
    const double b[3] = {2, 8, 1};
    double x[3] = {0, 0, 0};
    // The -1 values show whether Solve really sets both outputs.
    int iterations = -1;
    double error = -1;
    s->Solve(b, x, 1, 100, iterations, 1e-12, error);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(error, 0.0);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], -2.0);
    EXPECT_DOUBLE_EQ(x[2], 2.0);
}

// The system of a flattened grid patch: boundary rows fix their value, interior rows say
// u_k minus the mean of its four neighbours is 0 — the shape the parameterisation hands over.
struct GridSystem
{
    int side;
    Dense a;
    std::vector<double> b;
};

GridSystem MakeGridSystem(int side)
{
    GridSystem g{side, Dense(side * side, std::vector<double>(side * side, 0.0)), std::vector<double>(side * side)};
    for (int r = 0; r < side; ++r)
    {
        for (int c = 0; c < side; ++c)
        {
            const int k = r * side + c;
            g.a[k][k] = 1.0;
            // Leaving boundary rows early also keeps the neighbour indices inside the grid: at c =
            // 0, k - 1 would wrap to the end of the previous row. With side 12, the point (1, 1)
            // is k = 13 and its neighbours are 12, 14, 1 and 25.
            if (r == 0 || c == 0 || r == side - 1 || c == side - 1)
            {
                g.b[k] = std::sin(0.7 * r) + 0.3 * c; // boundary values
                continue;
            }
            for (int nb : {k - 1, k + 1, k - side, k + side})
                g.a[k][nb] = -0.25;
        }
    }
    return g;
}

TEST(QvBcgSolver, EveryModeSolvesTheGridSystem)
{
    const GridSystem g = MakeGridSystem(12);
    const int n = g.side * g.side;
    Eigen::SparseMatrix<double> s(n, n);
    Triplets t;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (g.a[i][j] != 0.0)
                t.emplace_back(i, j, g.a[i][j]);
    s.setFromTriplets(t.begin(), t.end());
    // A direct factorisation of the same entries gives a reference that does not depend on the
    // iterative solver.
    Eigen::SparseLU<Eigen::SparseMatrix<double>> lu(s);
    const Eigen::VectorXd exact = lu.solve(Eigen::Map<const Eigen::VectorXd>(g.b.data(), n));

    const auto solver = RowIndexed(g.a);
    for (int mode = 1; mode <= 4; ++mode)
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        std::vector<double> x = g.b; // the caller's start: boundary values placed, interior as is
        int iterations = 0;
        double error = 0;
        solver->Solve(g.b.data(), x.data(), mode, 20000, iterations, 1e-10, error);
        // Staying below 20000 shows that the solver stopped because it converged and not at the
        // limit. The solution gets a looser bound than error, since a small residual does not
        // bound the distance to the solution by the same figure.
        EXPECT_GT(iterations, 1);
        EXPECT_LT(iterations, 20000);
        EXPECT_LE(error, 1e-10);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(x[i], exact[i], 1e-7);
    }
}

TEST(QvBcgSolver, NoPassWhenThereIsNothingToDo)
{
    const auto s = RowIndexed({{2, 1}, {1, 3}});
    // There are two outcomes without a pass: error 0 when the start already solves the system, as
    // (1, 1) does with 2 + 1 = 3 and 1 + 3 = 4, and the largest double when the mode or the limit
    // permits no work.
    struct Case
    {
        const char* name;
        double b[2];
        double start[2];
        int mode;
        int maxIterations;
        double error;
    } cases[] = {
        {"zero right-hand side, zero start", {0, 0}, {0, 0}, 1, 50, 0.0},
        {"start already exact", {3, 4}, {1, 1}, 3, 50, 0.0},
        {"mode 0", {3, 4}, {0, 0}, 0, 50, std::numeric_limits<double>::max()},
        {"mode 5", {3, 4}, {0, 0}, 5, 50, std::numeric_limits<double>::max()},
        {"no iterations allowed", {3, 4}, {0, 0}, 1, 0, std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double x[2] = {c.start[0], c.start[1]};
        int iterations = -1;
        double error = -1;
        s->Solve(c.b, x, c.mode, c.maxIterations, iterations, 1e-9, error);
        EXPECT_EQ(iterations, 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(x[0], c.start[0]);
        EXPECT_EQ(x[1], c.start[1]);
    }
}

TEST(QvBcgSolver, BreakdownStopsBeforeSpoilingX)
{
    // A swap matrix: the first search direction is A-orthogonal to its shadow (akden = 0).
    const auto s = RowIndexed({{0, 1}, {1, 0}});
    // With a zero diagonal the preconditioner passes the residual (1, 0) through as the direction
    // p. Then A p = (0, 1) and p . A p = 0, and a step divided by that would fill x with
    // non-finite values. The pass is counted, but x stays as it was.
    const double b[2] = {1, 0};
    double x[2] = {0, 0};
    int iterations = 0;
    double error = 0;
    s->Solve(b, x, 1, 50, iterations, 1e-9, error);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(error, std::numeric_limits<double>::max());
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 0.0);
}

TEST(QvBcgSolver, ZeroRightHandSideFromANonZeroStartStaysFinite)
{
    const auto s = RowIndexed({{2, 1}, {1, 3}});
    // An error taken relative to the norm of b would divide by zero here, so its finiteness is
    // checked separately from x.
    const double b[2] = {0, 0};
    double x[2] = {1, -1};
    int iterations = 0;
    double error = 0;
    s->Solve(b, x, 1, 50, iterations, 1e-12, error);
    EXPECT_TRUE(std::isfinite(error));
    EXPECT_NEAR(x[0], 0.0, 1e-12);
    EXPECT_NEAR(x[1], 0.0, 1e-12);
}

} // namespace

namespace {

// A process locale that writes 1234.5 as "1.234,5".
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3, not the digit character, asks for groups of three digits.
    std::string do_grouping() const override { return "\3"; }
};

// A missing file yields an empty string, just like an empty one.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DumpRowsToTextFile, WritesEveryRowInTheClassicFormWhateverTheLocale)
{
    // A folder of its own: other test programs write the same file name in the shared one.
    std::string folder = (std::filesystem::temp_directory_path() / "rivela-dump-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and folder holds the real name afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const char* before = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. From here on,
    // before only tells whether the variable existed.
    const std::string saved = before ? before : "";
    ASSERT_EQ(setenv("TMPDIR", folder.c_str(), 1), 0);
    const std::string path = DumpRowsPath();
    EXPECT_EQ(path, (std::filesystem::path(folder) / "t.txt").string());

    // Streams take the global locale when they are constructed, so one that does not set its own
    // would write commas here. The locale object owns the facet and deletes it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    DumpRowsToTextFile({{1234.5, -2.0, 1e-7}, {}, {0.1, 1234567.0}});
    std::locale::global(previous);
    // Each number is followed by two spaces and an empty row becomes a bare line break. Six
    // significant digits turn 1234567 into 1.23457e+06.
    EXPECT_EQ(ReadAll(path), "1234.5  -2  1e-07  \n\n0.1  1.23457e+06  \n");

    // The file is replaced, not appended to.
    DumpRowsToTextFile({{3.0}});
    EXPECT_EQ(ReadAll(path), "3  \n");

    // Nothing can be written where the name is taken by a folder: nothing happens.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    DumpRowsToTextFile({{4.0}});
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A link planted under the name is not followed, and the file is the user's alone.
    std::filesystem::remove(path);
    const std::string target = folder + "/planted";
    { std::ofstream(target) << "kept"; }
    std::filesystem::create_symlink(target, path);
    DumpRowsToTextFile({{5.0}});
    EXPECT_EQ(ReadAll(target), "kept");
    // Removes the link itself and not its target, so the next dump creates a new file whose
    // permissions can be checked.
    std::filesystem::remove(path);
    DumpRowsToTextFile({{6.0}});
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A variable that was unset is removed again, since setting it to an empty string would not be
    // the same state.
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::filesystem::remove_all(folder);
}
